/*
 * Hands web addresses built from the settings to the device to open.
 */
#include "app/link_website.h"

#include "platform/device.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/settings.h"

namespace zk {

void LinkWebsite::CompanyWebsite() { Services::get<Device>()->openURL(settings().companyWebsite); }
// The path is appended as it stands, so companyWebsite should carry no trailing slash.
void LinkWebsite::CompanyPrivacyPolicy() { Services::get<Device>()->openURL(settings().companyWebsite + "/privacy-policy"); }

void LinkWebsite::describe(TypeBuilder<LinkWebsite>& t) {
    t.op("CompanyWebsite", &LinkWebsite::CompanyWebsite).op("CompanyPrivacyPolicy", &LinkWebsite::CompanyPrivacyPolicy);
}

}  // namespace zk
