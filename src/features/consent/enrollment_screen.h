#pragma once

#include "features/consent/enrollment_controller.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>

namespace rododav {

class Container;

// Opens the face enrollment page full-screen through the window's dialog host
// (dialogOpenerProvider). Completes with the page's result, or with nothing
// when the page went away otherwise.
class EnrollmentScreen {
public:
    static QUrl component();

    static QCoro::Task<std::optional<EnrollmentResult>> show(Container& container);
};

} // namespace rododav
