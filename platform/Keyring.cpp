// First, because GLib's headers use the word "signals", which Qt's define as a macro.
#include <libsecret/secret.h>

#include "platform/Keyring.h"

#include "platform/Identity.h"
#include "platform/Owned.h"

#include <atomic>
#include <future>
#include <thread>

namespace {

constexpr std::chrono::seconds pauseAfterFailure(15);

template<typename T>
using Object = Owned<T, g_object_unref>;
using Error = Owned<GError, g_error_free>;
using Value = Owned<SecretValue, secret_value_unref>;

void freeObjects(GList *list)
{
    g_list_free_full(list, g_object_unref);
}
using ObjectList = Owned<GList, freeObjects>;

} // namespace

/// One exchange with the service about one key. It opens a session of its own, because the one that
/// libsecret shares goes stale when the service is restarted.
class Keyring::Request
{
public:
    Request(const QString &key, bool mayPrompt)
        : m_key(key.toUtf8())
        , m_mayPrompt(mayPrompt)
    {
        g_hash_table_insert(m_attributes.get(), g_strdup("application"),
                            g_strdup(Identity::product));
        g_hash_table_insert(m_attributes.get(), g_strdup("key"), g_strdup(m_key.constData()));
    }

    /// From any thread. No further step is taken, also when an open prompt is answered later.
    void cancel() { g_cancellable_cancel(m_cancellable.get()); }
    /// From any thread. Also true while a prompt is open.
    bool promptFailed() const { return m_promptFailed; }
    bool isSilent() const { return m_silent; }

    Result run(const std::function<Result(Request &)> &operation)
    {
        // Without a context of their own, libsecret's objects would get the service's signals in
        // Qt's main loop, where they race with this thread and crash when the service restarts.
        const Owned<GMainContext, g_main_context_unref> context(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        const Result opened = open();
        const Result result = opened == Done ? operation(*this) : opened;
        m_items.reset();
        m_service.reset();
        while (g_main_context_iteration(context.get(), false)) {
        } // Frees what was queued for them.
        g_main_context_pop_thread_default(context.get());
        return result;
    }

    Result read(QString &secret)
    {
        if (const Result found = findAndUnlock(); found != Done)
            return found;
        SecretItem *item = SECRET_ITEM(m_items->data);
        if (!secret_item_load_secret_sync(item, m_cancellable.get(), nullptr))
            return Failed;
        const Value value(secret_item_get_secret(item));
        gsize size = 0;
        const char *bytes = secret_value_get(value.get(), &size);
        secret = QString::fromUtf8(bytes, qsizetype(size));
        return Done;
    }

    Result write(const QString &secret)
    {
        const QByteArray bytes = secret.toUtf8();
        const Value value(secret_value_new(bytes.constData(), bytes.size(), "text/plain"));
        const Result found = findAndUnlock();
        if (found == NotFound)
            return create(value.get()) ? Done : Failed;
        if (found != Done)
            return found;
        // Changed where it is: a second item in the default collection could be hidden by this one.
        return forEachItem([&](SecretItem *item) {
            return secret_item_set_secret_sync(item, value.get(), m_cancellable.get(), nullptr);
        });
    }

    Result remove()
    {
        if (const Result found = findAndUnlock(); found != Done)
            return found;
        return forEachItem([this](SecretItem *item) {
            return secret_item_delete_sync(item, m_cancellable.get(), nullptr);
        });
    }

private:
    Result open()
    {
        const Object<GDBusConnection> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, m_cancellable.get(), nullptr));
        if (!bus || g_dbus_connection_is_closed(bus.get()))
            return NoService;
        // Otherwise GLib ends the process when the bus goes away.
        g_dbus_connection_set_exit_on_close(bus.get(), false);

        GError *error = nullptr;
        m_service.reset(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr,
                                                 SECRET_SERVICE_OPEN_SESSION, m_cancellable.get(),
                                                 &error));
        const Error failure(error);
        if (m_service)
            return Done;
        // A service that cannot even be started is as good as none; a slow one is not.
        m_silent = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT);
        return m_silent ? Failed : NoService;
    }

    /// libsecret's plain lookup cannot tell a locked item from a missing one; a search can.
    Result findAndUnlock()
    {
        GError *error = nullptr;
        m_items.reset(secret_service_search_sync(m_service.get(), nullptr, m_attributes.get(),
                                                 SECRET_SEARCH_ALL, m_cancellable.get(), &error));
        const Error failure(error);
        if (!m_items)
            return failure ? Failed : NotFound;
        return forEachItem(
            [this](SecretItem *item) { return !secret_item_get_locked(item) || unlock(item); });
    }

    bool unlock(void *itemOrCollection)
    {
        GList objects = {itemOrCollection, nullptr, nullptr};
        return prompt([&] {
            return secret_service_unlock_sync(m_service.get(), &objects, nullptr, nullptr, nullptr)
                   > 0;
        });
    }

    bool openDefaultCollection()
    {
        Object<SecretCollection> collection(
            secret_collection_for_alias_sync(m_service.get(), SECRET_COLLECTION_DEFAULT,
                                             SECRET_COLLECTION_NONE, m_cancellable.get(), nullptr));
        if (collection)
            return !secret_collection_get_locked(collection.get()) || unlock(collection.get());
        return prompt([&] {
            collection.reset(secret_collection_create_sync(
                m_service.get(), "Default keyring", SECRET_COLLECTION_DEFAULT,
                SECRET_COLLECTION_CREATE_NONE, nullptr, nullptr));
            return collection != nullptr;
        });
    }

    bool create(SecretValue *value)
    {
        const QByteArray label = QByteArray(Identity::product) + ": " + m_key;
        return openDefaultCollection()
               && secret_service_store_sync(m_service.get(), nullptr, m_attributes.get(),
                                            SECRET_COLLECTION_DEFAULT, label.constData(), value,
                                            m_cancellable.get(), nullptr);
    }

    /// `ask` is not to be cancellable: libsecret can hang for good when a prompt is cancelled.
    bool prompt(const std::function<bool()> &ask)
    {
        if (!m_mayPrompt || g_cancellable_is_cancelled(m_cancellable.get()))
            return false;
        m_promptFailed = true;
        m_promptFailed = !ask();
        return !m_promptFailed;
    }

    Result forEachItem(const std::function<bool(SecretItem *)> &action)
    {
        for (GList *link = m_items.get(); link; link = link->next) {
            if (!action(SECRET_ITEM(link->data)))
                return Failed;
        }
        return Done;
    }

    const QByteArray m_key;
    const bool m_mayPrompt;
    std::atomic<bool> m_promptFailed = false;
    bool m_silent = false;
    const Owned<GHashTable, g_hash_table_unref> m_attributes{
        g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free)};
    const Object<GCancellable> m_cancellable{g_cancellable_new()};
    Object<SecretService> m_service;
    ObjectList m_items;
};

Keyring::Keyring(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{}

Keyring::Result Keyring::read(const QString &key, QString &secret)
{
    const auto found = std::make_shared<QString>();
    const Result result = perform(key, [found](Request &request) { return request.read(*found); });
    if (result == Done)
        secret = *found;
    return result;
}

Keyring::Result Keyring::write(const QString &key, const QString &secret)
{
    return perform(key, [secret](Request &request) { return request.write(secret); });
}

Keyring::Result Keyring::remove(const QString &key)
{
    return perform(key, &Request::remove);
}

Keyring::Result Keyring::perform(const QString &key,
                                 const std::function<Result(Request &)> &operation)
{
    const QMutexLocker lock(&m_mutex);
    if (!m_noCallsUntil.hasExpired())
        return Failed;

    const auto request = std::make_shared<Request>(key, m_noPromptsUntil.hasExpired());
    std::packaged_task<Result()> task([request, operation] { return request->run(operation); });
    // In a thread that can be left behind, as a prompt may stay open for ever.
    std::future<Result> result = task.get_future();
    std::thread worker(std::move(task));
    const bool inTime = result.wait_for(m_timeLimit) == std::future_status::ready;
    if (inTime) {
        worker.join();
    } else {
        request->cancel();
        worker.detach();
    }

    if (request->promptFailed())
        m_noPromptsUntil.setRemainingTime(pauseAfterFailure);
    else if (!inTime || request->isSilent())
        m_noCallsUntil.setRemainingTime(pauseAfterFailure);
    return inTime ? result.get() : Failed;
}
