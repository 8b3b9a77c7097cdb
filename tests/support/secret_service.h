#pragma once

#include <QString>

namespace velorin::test {

// Makes sure the session bus has an unlocked Secret Service: when nobody owns
// org.freedesktop.secrets yet, starts gnome-keyring-daemon (secrets component) with a login
// keyring unlocked by a random password, so that its file on disk is encrypted. Meant for the
// private bus of scripts/test (dbus-run-session with a temporary HOME); concurrent test
// processes take a lock so that only one starts the daemon. Empty on success, else why not.
QString ensureSecretService();

} // namespace velorin::test
