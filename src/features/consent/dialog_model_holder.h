#pragma once

#include <QObject>

#include <memory>

namespace rododav {

// A dialog's model, released with deleteLater: the dialog host destroys the
// dialog later on the event loop too, so the model outlives the bindings
// that read it.
struct DeleteLater {
    void operator()(QObject* object) const
    {
        if (object) {
            object->deleteLater();
        }
    }
};

template <class T> using DialogModelHolder = std::unique_ptr<T, DeleteLater>;

} // namespace rododav
