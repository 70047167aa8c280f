#pragma once

#include <string>
#include <utility>
#include <vector>

// The sandbox's fixed world: merchants, their users and the version offered to terminals,
// read from a JSON seed file.
namespace sandbox {

struct Rate
{
    std::string periods; // number of periods as text, e.g. "3"
    std::string fee; // fee rate as a fraction of the amount, as text, e.g. "0.023"
};

struct Merchant
{
    std::string code;
    std::string name;
    std::string key; // signing key of the gateway requests
    std::vector<std::string> channels; // payment names, in the order the login reply lists them
    std::vector<Rate> merchantRates; // instalment fees borne by the merchant
    std::vector<Rate> customerRates; // instalment fees borne by the customer
    bool instalments() const;
    const std::vector<Rate>& ratesFor(const std::string& payer) const;
};

struct User
{
    std::string id;
    std::string password;
    std::string merchant;
    std::string role; // "cashier" or "supervisor"
};

struct Seed
{
    std::vector<Merchant> merchants;
    std::vector<User> users;
    std::string appVer = "1.00";
    int pendingSeconds = 20;
    std::string demoCashier = "test";

    const Merchant* merchant(const std::string& code) const;
};

// Reads and checks a seed file; on failure returns false with a reason in error.
bool loadSeed(const std::string& path, Seed& seed, std::string& error);
bool parseSeed(const std::string& text, Seed& seed, std::string& error);

} // namespace sandbox
