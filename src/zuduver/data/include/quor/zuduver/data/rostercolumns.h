#pragma once

#include <QLatin1StringView>

// The roster table and its fixed columns, named once for the data module that creates them, job
// dispatch that fills them and the roster window that shows and marks them. Host statements and
// templates name the same columns, so the spelling (and its case) is part of the file format.
namespace RosterColumns {

inline constexpr QLatin1StringView Table {"roster"};

inline constexpr QLatin1StringView FormName {"FORM_NAME"};
inline constexpr QLatin1StringView FormVersion {"FORM_VERSION"};
inline constexpr QLatin1StringView Print {"PRINT"};
inline constexpr QLatin1StringView Save {"SAVE"};
inline constexpr QLatin1StringView WantEmail {"WANTEMAIL"};
inline constexpr QLatin1StringView View {"VIEW"};
inline constexpr QLatin1StringView EmailAddress {"EMAILADRESS"};
inline constexpr QLatin1StringView FileName {"FILENAME"};
inline constexpr QLatin1StringView Class {"Class"};
inline constexpr QLatin1StringView Status {"Status"};
inline constexpr QLatin1StringView Delete {"delete"};
inline constexpr QLatin1StringView AuxTables {"auxtables"};
inline constexpr QLatin1StringView Copies {"Copies"};

} // namespace RosterColumns
