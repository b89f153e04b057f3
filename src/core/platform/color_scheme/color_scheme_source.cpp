#include "core/platform/color_scheme/color_scheme_source.h"

#include "core/container/container.h"

namespace rododav {

const Provider<ColorSchemeSource> colorSchemeSourceProvider { "colorSchemeSourceProvider",
    [](Container&) { return std::make_unique<FixedColorScheme>(true); } };

} // namespace rododav
