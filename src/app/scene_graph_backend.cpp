/*
 * Decides from the environment and the render devices whether Qt Quick uses its software renderer,
 * and applies that choice on Linux only.
 */
#include "app/scene_graph_backend.h"

#include <QDir>
#include <QQuickWindow>

namespace rododav {

bool prefersSoftwareSceneGraph(const std::function<QByteArray(const char*)>& variable, bool hasRenderNode)
{
    if (!variable("QT_QUICK_BACKEND").isEmpty() || !variable("QSG_RHI_BACKEND").isEmpty()) {
        return false;
    }
    const QByteArray forced = variable("LIBGL_ALWAYS_SOFTWARE");
    // Any non-empty value except "0" or "false" in any case forces software, so "1" or "yes" do
    // and "FALSE" does not.
    const bool softwareGl = !forced.isEmpty() && forced != "0" && forced.toLower() != "false";
    return softwareGl || !hasRenderNode;
}

void chooseSceneGraphBackend()
{
#if defined(Q_OS_LINUX)
    const bool hasRenderNode = !QDir(QStringLiteral("/dev/dri")).entryList({ QStringLiteral("renderD*") }, QDir::System).isEmpty();
    if (prefersSoftwareSceneGraph([](const char* name) { return qgetenv(name); }, hasRenderNode)) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
#endif
}

} // namespace rododav
