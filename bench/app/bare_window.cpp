// The yardstick of the app benchmark: a bare Qt Quick window of the app's
// size and style, one Text that changes once a second and one Button.
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
import QtQuick
import QtQuick.Controls
ApplicationWindow {
    width: 380
    height: 680
    visible: true
    title: "bare window"
    property int seconds: 0
    Timer { interval: 1000; running: true; repeat: true; onTriggered: seconds += 1 }
    Column {
        anchors.centerIn: parent
        spacing: 12
        Text { text: "00:00:" + (seconds % 60 < 10 ? "0" : "") + (seconds % 60); font.pixelSize: 52 }
        Button { text: "Punch in" }
    }
}
)");
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}
