// Gives the precompiled-header holder target a source to compile.
