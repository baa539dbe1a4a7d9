// The French reason for a failure the system reports by errno, as error messages give it
// after a colon ("le disque est plein").
#pragma once

#include <QString>

namespace etb::data {

QString systemErrorReason(int error);

}  // namespace etb::data
