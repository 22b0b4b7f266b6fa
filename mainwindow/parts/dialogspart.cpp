/*
 * Registers three commands whose lambdas call back into this part to open a dialog, so the part
 * must live as long as the command table can run them.
 */
#include "mainwindow/parts/dialogspart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

DialogsPart::DialogsPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    CommandTable &table = m_context.commands();
    table.provide("properties", "Свойства", [this] { showDocumentPropertiesDialog(); });
    table.provide("about", "О программе", [this] { showAboutDialog(); });
    table.provide("special-characters", "Символ", [this] { showSpecialCharactersDialog(); });
}
