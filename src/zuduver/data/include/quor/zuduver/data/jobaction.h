#pragma once

// What a job asks for: the codes the loader reads from a job document's FORM_ACTION, the pointer
// and roster tables keep, and dispatch and rendering carry out.
namespace JobAction {

enum Code : int { None = 0, Print = 1, View = 2, Email = 3, Save = 4, PrintAndEmail = 31, PrintAndSave = 41 };

// The parts of a combined action.
constexpr bool prints(int action)
{
    return action == Print || action == PrintAndEmail || action == PrintAndSave;
}
constexpr bool mails(int action)
{
    return action == Email || action == PrintAndEmail;
}
constexpr bool saves(int action)
{
    return action == Save || action == PrintAndSave;
}

} // namespace JobAction
