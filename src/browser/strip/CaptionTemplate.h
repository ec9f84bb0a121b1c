#pragma once
// Bracket-token templates for captions and saved names: "[name]", "[counter]", "[#]".."[#####]", "[date]",
// "[time]", "[year4]", "[year2]", "[month]", "[day]", "[hours]", "[minutes]", "[seconds]".
#include <QString>

// Expands the template for one file. A token counts only when the template holds it in lower case; its
// occurrences in the text built so far are then replaced without regard to case. The extension of fileName is
// appended unless keepName (keepName also leaves "[name]" alone). Empty when fileName or the template is
// empty, or when the template holds a date or time token and dateTime is NoDateTime.
QString ExpandCaptionTemplate(const QString& templ, const QString& fileName, int counter, bool keepName,
                              double dateTime);

// Empty or "[name]" once blanks are trimmed: the caption is the file name itself.
bool CaptionTemplateIsDefault(const QString& templ);
// The template holds "[counter]" or one of the "#" tokens.
bool TemplateHasCounter(const QString& templ);
// The template holds a date or time token.
bool TemplateHasDateToken(const QString& templ);
