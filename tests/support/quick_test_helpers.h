#pragma once

// Small helpers for suites that drive a QQuickView (header only).

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace rododav::test {

// Searches the visual tree (delegates and popups are not QObject children).
inline QQuickItem* findQuickItem(QQuickItem* root, const QString& name)
{
    if (!root) {
        return nullptr;
    }
    if (root->objectName() == name) {
        return root;
    }
    const auto children = root->childItems();
    for (QQuickItem* child : children) {
        if (QQuickItem* found = findQuickItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

inline void clickItem(QQuickWindow* window, QQuickItem* target)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

inline void typeText(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

// Saves the window under <build>/screenshots/<suite>/<name>.png.
inline QString saveScreenshot(QQuickWindow* window, const QString& suite, const QString& name)
{
    const QImage image = window->grabWindow();
    QDir folder(QDir::current().filePath(QStringLiteral("../../screenshots/") + suite));
    folder.mkpath(QStringLiteral("."));
    const QString file = folder.absoluteFilePath(name + QStringLiteral(".png"));
    if (image.isNull() || !image.save(file)) {
        return QString();
    }
    qInfo("screenshot: %s", qPrintable(QDir::cleanPath(file)));
    return file;
}

} // namespace rododav::test
