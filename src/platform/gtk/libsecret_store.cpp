#include "platform/gtk/libsecret_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace kestrove {
namespace {

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kSecretSchemaName,
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct HashTableUnref {
  void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct ItemListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Service = std::unique_ptr<SecretService, ObjectUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;

// The attributes of one item. The table borrows the two strings.
Attributes attributes_for(const std::string& service, const std::string& account) {
  Attributes table(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
  g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  return table;
}

// A failure status from a GError, which is freed.
SecretStatus failure_from(GError* error) {
  SecretStatus status{kSecretStatusFailed, {}, {}};
  if (error != nullptr) {
    if (error->code != 0) status.code = error->code;
    status.domain = g_quark_to_string(error->domain);
    // D-Bus errors carry the remote error name in front of the service's text.
    g_dbus_error_strip_remote_error(error);
    if (error->message != nullptr) status.message = error->message;
    g_error_free(error);
  }
  return status;
}

Service connect(GError** error) {
  return Service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error));
}

// Gives every existing item with these attributes the new value. Answers
// false (with no error) when there is none.
bool replace_existing(SecretService* service, GHashTable* attributes, SecretValue* value,
                      GError** error) {
  ItemList items(secret_service_search_sync(
      service, schema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, error));
  if (*error != nullptr || !items) return false;
  for (GList* node = items.get(); node != nullptr; node = node->next) {
    if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), value, nullptr, error)) return true;
  }
  return true;
}

}  // namespace

SecretStatus LibsecretStore::write(const std::string& service_name, const std::string& account,
                                   const std::string& secret) {
  GError* error = nullptr;
  Service service = connect(&error);
  if (!service) return failure_from(error);

  Attributes attributes = attributes_for(service_name, account);
  Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const bool replaced = replace_existing(service.get(), attributes.get(), value.get(), &error);
  if (error != nullptr) return failure_from(error);
  if (replaced) return {};

  const std::string label = "Kestrove: " + service_name;
  if (!secret_service_store_sync(service.get(), schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                 label.c_str(), value.get(), nullptr, &error)) {
    return failure_from(error);
  }
  return {};
}

SecretStatus LibsecretStore::remove(const std::string& service_name, const std::string& account) {
  GError* error = nullptr;
  Service service = connect(&error);
  if (!service) return failure_from(error);
  Attributes attributes = attributes_for(service_name, account);
  // Answers false with no error when nothing matched: nothing to remove.
  secret_service_clear_sync(service.get(), schema(), attributes.get(), nullptr, &error);
  if (error != nullptr) return failure_from(error);
  return {};
}

SecretStore::ReadResult LibsecretStore::read(const std::string& service_name,
                                             const std::string& account) {
  GError* error = nullptr;
  Service service = connect(&error);
  if (!service) return {failure_from(error), {}};

  // A search rather than a look-up: a look-up answers "not found" for an
  // item whose collection stayed locked (its unlock prompt dismissed), and
  // the start-up check must not take that for an unpaired computer.
  Attributes attributes = attributes_for(service_name, account);
  ItemList items(secret_service_search_sync(
      service.get(), schema(), attributes.get(),
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error));
  if (error != nullptr) return {failure_from(error), {}};
  if (!items) return {{kSecretStatusNotFound, "No matching secret was found.", {}}, {}};
  auto* item = SECRET_ITEM(items.get()->data);
  Value value(secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item));
  if (!value) {
    // In libsecret's own terms, as its other calls report a locked collection.
    return {failure_from(g_error_new_literal(SECRET_ERROR, SECRET_ERROR_IS_LOCKED,
                                             "The collection holding the item is locked.")),
            {}};
  }

  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  if (bytes == nullptr || length == 0) return {{}, std::string()};
  return {{}, std::string(bytes, length)};
}

}  // namespace kestrove
