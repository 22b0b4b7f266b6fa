#pragma once
// The installer database reader reaches libmsi through a module of its own,
// libqorl-msi.so beside the programs, opened on the first package read: the
// library and what it brings (GIO, libgsf, libxml2, libmount and more, some
// twenty thousand symbol bindings) then stay out of every start of the
// editor, which reads a package only when an update is installed.
//
// The module's side is plain C: no toolkit types cross it.

namespace MsiModule {

constexpr int kInterfaceVersion = 1;
constexpr const char kEntryPoint[] = "qorl_msi_api";

struct Api {
    // The database opened read-only, or null with a text in *error.
    void *(*open)(const char *path, char **error);
    // The first column of the first row of a query: 1 with the value in
    // *value (null for an empty or absent field), 0 with a text in *error.
    int (*firstValue)(void *database, const char *query, char **value, char **error);
    void (*close)(void *database);
    // Releases a text the module handed out.
    void (*release)(char *text);
};

using EntryFunction = const Api *(*)(int version);

} // namespace MsiModule
