#pragma once
// Opens the company web site and its privacy-policy page.

#include "platform/behaviour.h"

namespace zk {

class LinkWebsite : public Behaviour {
public:
    void CompanyWebsite();
    void CompanyPrivacyPolicy();
    static void describe(TypeBuilder<LinkWebsite>& t);
};

}  // namespace zk
