#pragma once

#include <QString>

#include <exception>

namespace rododav {

// The words a person reads about a failed call: the server's message (or the
// client's wording of the failure), never the technical form, which belongs
// in the log (describeException).
QString userFacingMessage(std::exception_ptr error);

} // namespace rododav
