#pragma once

#include <QString>
#include <QUrl>

namespace rododav {

// The app's QML files are named by their path inside the QML module
// `TalvoRododav` ("features/auth/LoginScreen.qml"), from C++ only: the route
// table, the dialogs and the main window all go through here. Qt 6.4 has no
// QQmlApplicationEngine::loadFromModule and puts a module built by
// qt_add_qml_module at qrc:/<URI>/, so this is the one place that knows it.
QUrl qmlModuleUrl(const QString& pathInModule);

// The import path that covers the module; the engine's default one does not.
QString qmlModuleImportPath();

} // namespace rododav
