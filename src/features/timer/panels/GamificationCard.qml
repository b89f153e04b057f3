import QtQuick
import QtQuick.Layouts
import QtQuick.Shapes
import TalvoRododav

// The points card: level ring and bar, the experience points of the level,
// streak, points and awards tiles, and the latest unlocks. It only displays;
// texts come from GamificationCardController.
Rectangle {
    id: card
    objectName: "gamificationCard"

    property QtObject theme: AppTheme.current
    readonly property alias model: model

    GamificationCardController {
        id: model
        container: AppContainer
    }

    implicitHeight: content.implicitHeight + 32
    radius: 12
    color: theme.card
    border.width: theme.isDark ? 1 : 0
    border.color: theme.cardBorder

    component StatBadge: Rectangle {
        id: badge
        property string glyph
        property color tint
        property string value
        property string caption
        Layout.fillWidth: true
        Layout.preferredWidth: 1
        implicitHeight: 64
        radius: 8
        color: card.theme.isDark ? AppColors.surface : "#F3F4F6"
        Column {
            anchors.centerIn: parent
            spacing: 2
            TalvoIcon {
                anchors.horizontalCenter: parent.horizontalCenter
                name: badge.glyph
                size: 16
                color: badge.tint
            }
            TalvoText {
                role: "compact"
                anchors.horizontalCenter: parent.horizontalCenter
                // Large counts shrink to fit rather than lose digits.
                width: badge.width - 8
                horizontalAlignment: Text.AlignHCenter
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 8
                text: badge.value
                color: card.theme.textMain
                font.pixelSize: 14
                font.weight: Font.Bold
            }
            TalvoText {
                role: "compact"
                anchors.horizontalCenter: parent.horizontalCenter
                text: badge.caption
                color: card.theme.textSecondary
                font.pixelSize: 10
            }
        }
    }

    ColumnLayout {
        id: content
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 16
        spacing: 14

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            TalvoIcon {
                name: "emoji_events"
                size: 16
                color: AppColors.accent
            }
            TalvoText {
                Layout.fillWidth: true
                theme: card.theme
                text: "Gamification"
                role: "labelLarge"
            }
            TalvoText {
                objectName: "bestStreak"
                visible: model.bestText !== ""
                theme: card.theme
                text: model.bestText
                role: "bodySmall"
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 14

            // The level ring: 44 pixels, a 3-pixel stroke drawn to the progress.
            Item {
                objectName: "levelRing"
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Shape {
                    anchors.fill: parent
                    layer.enabled: true
                    layer.samples: 4
                    ShapePath {
                        strokeColor: card.theme.isDark ? AppColors.surfaceOverlay : "#E5E7EB"
                        strokeWidth: 3
                        fillColor: "transparent"
                        PathAngleArc {
                            centerX: 22; centerY: 22
                            radiusX: 20.5; radiusY: 20.5
                            startAngle: 0
                            sweepAngle: 360
                        }
                    }
                    ShapePath {
                        strokeColor: model.progress > 0 ? AppColors.accent : "transparent"
                        strokeWidth: 3
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        PathAngleArc {
                            centerX: 22; centerY: 22
                            radiusX: 20.5; radiusY: 20.5
                            startAngle: -90
                            sweepAngle: 360 * model.progress
                        }
                    }
                }
                TalvoText {
                    objectName: "levelNumber"
                    role: "compact"
                    anchors.centerIn: parent
                    width: 36
                    horizontalAlignment: Text.AlignHCenter
                    fontSizeMode: Text.HorizontalFit
                    minimumPixelSize: 8
                    text: model.level
                    color: card.theme.textMain
                    font.pixelSize: 15
                    font.weight: Font.Bold
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6
                TalvoText {
                    objectName: "levelText"
                    Layout.fillWidth: true
                    theme: card.theme
                    text: model.levelText
                    role: "labelLarge"
                    elide: Text.ElideRight
                }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: 6
                    radius: 3
                    color: card.theme.isDark ? AppColors.surfaceOverlay : "#E5E7EB"
                    Rectangle {
                        objectName: "levelBar"
                        width: parent.width * model.progress
                        height: parent.height
                        radius: 3
                        color: AppColors.accent
                    }
                }
                TalvoText {
                    objectName: "xpText"
                    Layout.fillWidth: true
                    theme: card.theme
                    text: model.xpText
                    role: "bodySmall"
                    font.pixelSize: 11
                    elide: Text.ElideRight
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            StatBadge {
                objectName: "streakBadge"
                glyph: "local_fire_department"
                tint: model.streakColor
                value: model.streakText
                caption: "Streak"
            }
            StatBadge {
                objectName: "pointsBadge"
                glyph: "stars"
                tint: "#FBBF24"
                value: model.pointsText
                caption: "Points"
            }
            StatBadge {
                objectName: "awardsBadge"
                glyph: "emoji_events"
                tint: AppColors.accent
                value: model.awardsText
                caption: "Awards"
            }
        }

        ColumnLayout {
            objectName: "recentUnlocks"
            visible: model.recentRows.length > 0
            Layout.fillWidth: true
            spacing: 6
            TalvoText {
                theme: card.theme
                text: "Recent unlocks"
                role: "labelMedium"
                font.pixelSize: 11
            }
            Repeater {
                model: card.model.recentRows
                delegate: RowLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 8
                    TalvoIcon {
                        name: modelData.icon
                        size: 14
                        color: AppColors.accent
                    }
                    TalvoText {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        theme: card.theme
                        text: modelData.title
                        font.pixelSize: 12
                        font.weight: Font.Medium
                        lineHeight: 1.0
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    TalvoText {
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1.4
                        horizontalAlignment: Text.AlignRight
                        theme: card.theme
                        text: modelData.description
                        role: "bodySmall"
                        font.pixelSize: 11
                        lineHeight: 1.0
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                }
            }
        }
    }
}
