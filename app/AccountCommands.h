#pragma once

#include "HostSettings.h"
#include "host/SettingsStore.h"
#include "host/local/SmtpTransport.h"
#include "host/signin/BrowserSignIn.h"

#include <QString>

#include <atomic>
#include <functional>

namespace app {

// Where corvane-send's account commands talk to the user: questions and answers on the
// terminal (or lines piped in), messages on the error output.
struct Terminal {
    std::function<QString(const QString &question)> ask;         // empty answer: none given
    std::function<QString(const QString &question)> askSecret;   // not echoed on a terminal
    std::function<void(const QString &text)> say;
    const std::atomic<int> *interrupts = nullptr;   // Ctrl-C pressed; may be null
};

// The browser a sign-in opens on this machine: the command in CORVANE_BROWSER, else xdg-open
// on a desktop; none over SSH or on a console (the address is shown to be opened elsewhere).
host::signin::BrowserSignIn::Opener localBrowser();

// Signs the account of `settings` in with its provider and keeps the refresh token in the
// desktop keyring (nowhere else); fills in the account's address where none is set and writes
// the settings. Through the browser where one is named or on a desktop, else by the device
// grant where the provider allows it, else by the address pasted back. Returns the exit status
// (0 signed in).
int signInCommand(HostSettings &settings, host::SettingsStore &store, Terminal &terminal);
// Removes the account's refresh token from the keyring.
int signOutCommand(const HostSettings &settings, Terminal &terminal);
// Asks for the address, proposes the server, signs in or takes the password into the keyring,
// and writes the settings.
int setupCommand(HostSettings &settings, host::SettingsStore &store, const QString &settingsFile, Terminal &terminal);

// What "Test the connection" found, for the user: the server's offer and the sign-in.
QString checkReport(const host::local::TransportSettings &settings, const host::local::AccountCheck &check);
// Connects to the SMTP server of `settings`, reports what it offers and signs in; nothing is
// sent. Returns the exit status (0: connected and signed in).
int checkAccountCommand(const host::local::TransportSettings &settings, Terminal &terminal);

}   // namespace app
