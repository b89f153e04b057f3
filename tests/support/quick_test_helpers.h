#pragma once

// Small helpers for suites that drive a QQuickView (header only).

#include <QColor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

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

// The item a press at `scenePoint` reaches first: the topmost visible,
// enabled item under it, children of a clipping item only inside it (as the
// window delivers a press). Null when nothing takes it.
inline QQuickItem* itemUnder(QQuickItem* root, QPointF scenePoint)
{
    if (!root || !root->isVisible() || !root->isEnabled()) {
        return nullptr;
    }
    const QPointF local = root->mapFromScene(scenePoint);
    if (root->clip() && !root->contains(local)) {
        return nullptr;
    }
    QList<QQuickItem*> children = root->childItems();
    std::stable_sort(children.begin(), children.end(), [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QQuickItem* found = itemUnder(*child, scenePoint)) {
            return found;
        }
    }
    const bool takesPresses = root->acceptedMouseButtons() != Qt::NoButton;
    return takesPresses && root->contains(local) ? root : nullptr;
}

// Names an item for a failure message: its objectName or type, and its parents'.
inline QString describeItem(QQuickItem* item)
{
    QStringList names;
    for (; item; item = item->parentItem()) {
        names << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName());
    }
    return names.isEmpty() ? QStringLiteral("nothing") : names.join(QStringLiteral(" < "));
}

inline void clickItem(QQuickWindow* window, QQuickItem* target)
{
    const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// A turn of the mouse wheel at `position` (scene coordinates); 120 is one notch up.
inline void wheel(QQuickWindow* window, QPointF position, int angleDelta)
{
    QWheelEvent event(
        position, window->mapToGlobal(position), QPoint(), QPoint(0, angleDelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QGuiApplication::sendEvent(window, &event);
}

inline void typeText(QQuickWindow* window, const QString& text)
{
    for (const QChar c : text) {
        QTest::keyClick(window, c.toLatin1());
    }
}

namespace contrast_detail {
    inline double channel(double c)
    {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    }
    inline double luminance(const QColor& c)
    {
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    }
    inline QColor over(const QColor& top, const QColor& bottom)
    {
        const double a = top.alphaF();
        return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)), float(top.greenF() * a + bottom.greenF() * (1 - a)),
            float(top.blueF() * a + bottom.blueF() * (1 - a)));
    }
    // An opaque fill of `item` itself: a Rectangle's colour or a control's background.
    inline std::optional<QColor> fillOf(QQuickItem* item)
    {
        if (item->inherits("QQuickRectangle")) {
            const QColor c = item->property("color").value<QColor>();
            if (c.alphaF() > 0.9) {
                return c;
            }
        }
        if (auto* background = item->property("background").value<QQuickItem*>(); background && background->isVisible()) {
            if (background->inherits("QQuickRectangle")) {
                const QColor c = background->property("color").value<QColor>();
                if (c.alphaF() > 0.9) {
                    return c;
                }
            }
        }
        return std::nullopt;
    }
} // namespace contrast_detail

// The texts and glyphs under `root` that a person can see but hardly read:
// a contrast ratio under `minimum` against the nearest opaque fill behind
// them (`fallback` when none is found), as "text (ratio)".
inline QStringList poorlyContrastedTexts(QQuickItem* root, const QColor& fallback, double minimum = 2.0)
{
    using namespace contrast_detail;
    QStringList poor;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!item->isVisible() || item->opacity() <= 0.01) {
            return;
        }
        if (item->inherits("QQuickText") && !item->property("text").toString().trimmed().isEmpty() && item->width() > 0) {
            QColor behind = fallback;
            for (QQuickItem* up = item->parentItem(); up; up = up->parentItem()) {
                if (auto fill = fillOf(up)) {
                    behind = *fill;
                    break;
                }
                if (up == root) {
                    break;
                }
            }
            const QColor text = over(item->property("color").value<QColor>(), behind);
            const double a = luminance(text) + 0.05;
            const double b = luminance(behind) + 0.05;
            const double ratio = std::max(a, b) / std::min(a, b);
            if (ratio < minimum) {
                poor << QStringLiteral("%1 (%2 on %3)").arg(item->property("text").toString().left(40), text.name(), behind.name());
            }
        }
        const auto children = item->childItems();
        for (QQuickItem* child : children) {
            visit(child);
        }
    };
    visit(root);
    return poor;
}

} // namespace rododav::test
