// The installer database module (see platform/msi/msimodule.h): the one
// place that calls libmsi.

#include "platform/msi/msimodule.h"

#include <libmsi.h>

namespace {

// Turns a GError into a text the caller owns, then frees the error and clears the pointer. An
// unset error or an empty message gives a copy of the fallback, so the result can be released the
// same way in either case.
char *takeError(GError *&error, const char *fallback)
{
    char *text = nullptr;
    if (error) {
        if (error->message && *error->message)
            text = g_strdup(error->message);
        g_error_free(error);
        error = nullptr;
    }
    return text ? text : g_strdup(fallback);
}

void *openDatabase(const char *path, char **errorText)
{
    GError *error = nullptr;
    LibmsiDatabase *db = libmsi_database_new(path, LIBMSI_DB_FLAGS_READONLY, nullptr, &error);
    if (!db) {
        *errorText = takeError(error, "not an installer database");
        return nullptr;
    }
    // An error may be set even though a database came back; it is dropped here so that it does not
    // leak.
    if (error)
        g_error_free(error);
    return db;
}

int firstValue(void *database, const char *query, char **value, char **errorText)
{
    *value = nullptr;
    auto *db = static_cast<LibmsiDatabase *>(database);
    GError *error = nullptr;
    LibmsiQuery *view = libmsi_query_new(db, query, &error);
    if (!view) {
        *errorText = takeError(error, "cannot open the view");
        return 0;
    }
    if (!libmsi_query_execute(view, nullptr, &error)) {
        *errorText = takeError(error, "cannot execute the view");
        g_object_unref(view);
        return 0;
    }
    // No record without an error means the query matched nothing, which the caller sees as a
    // failure with "no row".
    LibmsiRecord *record = libmsi_query_fetch(view, &error);
    if (!record) {
        *errorText = takeError(error, "no row");
        libmsi_query_close(view, nullptr);
        g_object_unref(view);
        return 0;
    }
    // Record fields count from 1. A null field leaves *value null, yet the call still returns 1,
    // so an empty value differs from a failed query.
    if (libmsi_record_get_field_count(record) >= 1 && !libmsi_record_is_null(record, 1))
        *value = libmsi_record_get_string(record, 1);
    g_object_unref(record);
    libmsi_query_close(view, nullptr);
    g_object_unref(view);
    return 1;
}

void closeDatabase(void *database)
{
    if (database)
        g_object_unref(static_cast<LibmsiDatabase *>(database));
}

void release(char *text)
{
    // The texts come from GLib's allocator and must go back to it, not to the caller's free or
    // delete.
    g_free(text);
}

// The entries are matched by position, so they must keep the order of the fields in Api.
const MsiModule::Api kApi = { openDatabase, firstValue, closeDatabase, release };

} // namespace

extern "C" __attribute__((visibility("default"))) const MsiModule::Api *qorl_msi_api(int version)
{
    return version == MsiModule::kInterfaceVersion ? &kApi : nullptr;
}
