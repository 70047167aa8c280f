#pragma once

#include "UserInfo.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The account service: log in, update check, log out, password change, refund authorisation.
// Requests are query strings on AuthHost, posted with an empty body and a 10 s time-out, not
// signed and not logged. Every value put into a URL is percent-encoded (RFC 3986 unreserved
// characters kept), so a password holding "&", "=", "#" or a blank reaches the service intact.

constexpr int AuthTimeoutSeconds = 10;

// URLs; AuthHost (ending in "/"), TerminalMac and MerchantId come from the settings store.
QString LoginUrl(const QString& Id, const QString& Password);
QString UpdateInfoUrl();
QString LogoutUrl(const QString& UserId);
QString ResetPasswordUrl(const QString& UserId, const QString& OldPassword, const QString& NewPassword);
QString AuthUrl(const QString& Id, const QString& Password);

// Outcome of a login, logout, password change or authorisation.
struct TAuthResult
{
    enum Status {
        Success, // success is the string "true"
        Refused, // success is another text; Message is the service's "message"
        Timeout, // empty reply (any transport failure); Message is "超时"
        Unreadable // not JSON, or a member missing or of another JSON type; Message says so
    };
    Status Code = Unreadable;
    QString Message; // what the window shows when Code is not Success
    bool Ok() const { return Code == Success; }
};

// Reads the common reply (success, message) of logout, password change and authorisation.
TAuthResult ReadAuthReply(const QByteArray& Reply);

// Everything a successful login reply carries, read in full before anything is stored, so a
// reply that turns out unreadable leaves the session store as it was.
struct TLoginReply
{
    QString BusiKey; // remote.busiKey
    QString IsValid; // remote.isVaild
    QString UserName; // user.name
    QString MerchantCode; // user.company.code
    bool InstalmentEnabled = false;
    QList<TRate> MerchantRates; // last MERCHANT entry with a non-empty rate array
    QList<TRate> CustomerRates; // last CUSTOMER entry with a non-empty rate array
};

// Reads a login reply; Out is filled only when the result is Success.
TAuthResult ReadLoginReply(const QByteArray& Reply, TLoginReply& Out);

// Stores a successful login in the settings store (steps: instalment flags and counts cleared,
// key and validity, user name, merchant, company name, instalment tables - at most 11 pairs of
// each type are kept -, last logon time, operator, user ID, then password). Does not send the
// update check. Throws SettingsWriteError when config.ini cannot be written.
void ApplyLoginReply(const TLoginReply& Reply, const QString& Id, const QString& Password);

// Reads an update-check reply into LatestVersion; anything unreadable leaves it unchanged.
// Returns true when LatestVersion was set.
bool ApplyUpdateInfoReply(const QByteArray& Reply);

// The whole synchronous login on the UI thread: posts the login, reads and applies it, then
// sends the update check and applies that. Throws SettingsWriteError from the setters.
TAuthResult Login(const QString& Id, const QString& Password);

// Synchronous logout, password change and refund authorisation on the UI thread.
TAuthResult Logout(const QString& UserId);
TAuthResult ResetPassword(const QString& UserId, const QString& OldPassword, const QString& NewPassword);
TAuthResult AuthoriseRefund(const QString& Id, const QString& Password);
