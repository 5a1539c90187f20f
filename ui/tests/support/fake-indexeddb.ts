// A small in-memory IndexedDB: databases with object stores under explicit keys, asynchronous
// requests and transactions, and failures on demand. Values are cloned as a browser stores them;
// Blobs are kept by reference, as a browser keeps their data.

type Handler = ((event: Event) => void) | null;

class Request<T> {
  result: T | undefined = undefined;
  error: Error | null = null;
  onsuccess: Handler = null;
  onerror: Handler = null;
  onupgradeneeded: Handler = null;
  onblocked: Handler = null;
}

function clone(value: unknown): unknown {
  if (value instanceof Blob || value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) return value.map(clone);
  return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, clone(item)]));
}

const later = (work: () => void) => setTimeout(work, 0);
const event = () => new Event("fake");

export interface Failures {
  /** Opening the database fails with this error. */
  open?: Error;
  /** A write transaction fails with this error. */
  write?: Error;
  /** A write transaction aborts without an error. */
  abort?: boolean;
  /** Reading fails with this error. */
  read?: Error;
}

export class FakeIndexedDB {
  readonly databases = new Map<string, { version: number; stores: Map<string, Map<string, unknown>> }>();
  failures: Failures = {};
  opened = 0;
  closed = 0;

  open(name: string, version = 1): Request<unknown> {
    const request = new Request<unknown>();
    later(() => {
      if (this.failures.open) {
        request.error = this.failures.open;
        request.onerror?.(event());
        return;
      }
      let database = this.databases.get(name);
      const upgrade = !database || database.version < version;
      if (!database) this.databases.set(name, (database = { version, stores: new Map() }));
      database.version = version;
      const stores = database.stores;
      this.opened++;
      request.result = {
        objectStoreNames: { contains: (store: string) => stores.has(store) },
        createObjectStore: (store: string) => stores.set(store, new Map()),
        close: () => void this.closed++,
        transaction: (store: string, mode: IDBTransactionMode) => this.transaction(stores, store, mode),
      };
      if (upgrade) request.onupgradeneeded?.(event());
      request.onsuccess?.(event());
    });
    return request;
  }

  private transaction(stores: Map<string, Map<string, unknown>>, name: string, mode: IDBTransactionMode) {
    const records = stores.get(name);
    if (!records) throw new DOMException("One of the specified object stores was not found.", "NotFoundError");
    const failures = this.failures;
    const transaction = { error: null as Error | null, oncomplete: null as Handler, onerror: null as Handler, onabort: null as Handler };
    const pending: [string, unknown][] = [];
    const finish = () =>
      later(() => {
        if (mode === "readwrite" && failures.write) {
          transaction.error = failures.write;
          transaction.onerror?.(event());
          transaction.onabort?.(event());
        } else if (mode === "readwrite" && failures.abort) {
          transaction.onabort?.(event());
        } else {
          for (const [key, value] of pending) records.set(key, value);
          transaction.oncomplete?.(event());
        }
      });
    return Object.assign(transaction, {
      objectStore: () => ({
        get: (key: string) => {
          const request = new Request<unknown>();
          later(() => {
            if (failures.read) {
              request.error = failures.read;
              request.onerror?.(event());
            } else {
              request.result = clone(records.get(key));
              request.onsuccess?.(event());
            }
          });
          finish();
          return request;
        },
        put: (value: unknown, key: string) => {
          if (mode !== "readwrite") throw new DOMException("The transaction is read-only.", "ReadOnlyError");
          pending.push([key, clone(value)]);
          finish();
          return new Request<unknown>();
        },
      }),
    });
  }

  /** This fake as the page's database factory. */
  factory = (): IDBFactory => this as unknown as IDBFactory;
}
