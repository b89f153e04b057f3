/*
 * Keeps the container the QML singleton factories read; reading it before setContainer aborts the
 * process through qFatal.
 */
#include "app/qml_singletons.h"

#include "core/container/container.h"

#include <QtGlobal>

namespace rododav::QmlSingletons {

namespace {
    Container* g_container = nullptr;
}

void setContainer(Container* container)
{
    g_container = container;
}

Container& container()
{
    if (!g_container) {
        qFatal("QML singletons used before QmlSingletons::setContainer");
    }
    return *g_container;
}

} // namespace rododav::QmlSingletons
