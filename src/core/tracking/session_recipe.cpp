/*
 * Registers a provider that gives each container a default-constructed SessionRecipe.
 */
#include "core/tracking/session_recipe.h"

namespace rododav {

const Provider<SessionRecipe> sessionRecipeProvider { "sessionRecipeProvider",
    [](Container&) { return std::make_unique<SessionRecipe>(); } };

} // namespace rododav
