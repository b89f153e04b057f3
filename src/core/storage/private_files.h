#pragma once

#include <QByteArray>
#include <QString>

namespace rododav {

// Creates `path` (and missing parents) readable by its owner only, and
// tightens an existing folder's rights. Private data never goes to a
// folder other local users can read.
bool ensurePrivateFolder(const QString& path);

// The per-user folder for temporary private files (captures, crash reports):
// the user's cache location, owner-only. Created on first use.
QString privateCacheFolder(const QString& subfolder = {});

// Replaces the file at `filePath` with `content` atomically (temporary file,
// then rename), owner-only, creating its folder owner-only. Safe on any
// thread. Gives an error text, empty on success.
QString writePrivateFileAtomically(const QString& filePath, const QByteArray& content);

} // namespace rododav
