/*
 * Turns a register word into its text through the register map, or an empty string for no word.
 */
#include "commission_ui/texts.h"

#include "protocol/registermap.h"

namespace qm560 {

QString wordText(int reg, std::optional<std::uint16_t> word)
{
    return word ? QString::fromStdString(registerText(RegisterMap[reg], *word)) : QString();
}

} // namespace qm560
