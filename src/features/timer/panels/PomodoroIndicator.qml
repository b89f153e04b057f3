import QtQuick
import QtQuick.Layouts
import TalvoRododav

// The pomodoro strip below the timer: the toggle; while the timer is on, the
// phase chip, the time left, the cycle dots and the play/pause and skip
// buttons. Texts, colours and actions come from PomodoroIndicatorController.
Item {
    id: strip
    objectName: "pomodoroIndicator"
    property QtObject theme: AppTheme.current
    readonly property alias controller: pomodoro

    implicitHeight: 36

    PomodoroIndicatorController {
        id: pomodoro
        container: AppContainer
    }

    RowLayout {
        anchors.fill: parent
        spacing: 8

        TalvoIconButton {
            objectName: "pomodoroToggle"
            glyph: "timer"
            tint: pomodoro.active ? AppColors.accent : AppColors.textMuted
            tinted: pomodoro.active
            radius: 14
            glyphSize: 18
            tip: pomodoro.toggleTip
            onClicked: pomodoro.toggle()
        }
        Rectangle {
            objectName: "pomodoroPhase"
            visible: pomodoro.active
            implicitWidth: phaseLabel.implicitWidth + 14
            implicitHeight: 22
            radius: 6
            color: AppColors.withOpacity(pomodoro.phaseColor, 0.15)
            TalvoText {
                id: phaseLabel
                role: "compact"
                anchors.centerIn: parent
                text: pomodoro.phaseText
                color: pomodoro.phaseColor
                font.pixelSize: 11
                font.weight: 600
            }
        }
        TalvoClockText {
            separatorShare: 0.55
            objectName: "pomodoroRemaining"
            visible: pomodoro.active
            text: pomodoro.remainingText
            color: pomodoro.phaseColor
            pixelSize: 15
            weight: Font.DemiBold
        }
        Item {
            Layout.fillWidth: true
        }
        Row {
            objectName: "pomodoroDots"
            visible: pomodoro.active
            spacing: 4
            Repeater {
                model: pomodoro.dotCount
                Rectangle {
                    required property int index
                    width: 8
                    height: 8
                    radius: 4
                    // Empty dots are dark; on the light theme a light grey, so they never read as filled.
                    color: index < pomodoro.filledDots ? AppColors.accent : (strip.theme.isDark ? AppColors.surfaceOverlay : strip.theme.divider)
                    border.width: index < pomodoro.filledDots ? 0 : 1
                    border.color: AppColors.withOpacity(AppColors.textMuted, 0.3)
                }
            }
        }
        TalvoIconButton {
            objectName: "pomodoroPlayPause"
            visible: pomodoro.active
            glyph: pomodoro.running ? "pause" : "play"
            tint: strip.theme.textMain
            radius: 14
            glyphSize: 18
            onClicked: pomodoro.playPause()
        }
        TalvoIconButton {
            objectName: "pomodoroSkip"
            visible: pomodoro.active
            glyph: "skip_next"
            tint: strip.theme.textMain
            radius: 14
            glyphSize: 18
            onClicked: pomodoro.skip()
        }
    }
}
