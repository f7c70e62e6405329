// Encoded envelopes to their JSON form and back, driven by the record tables.
import {
  decode,
  decodeTimestampToTimeSpec,
  encode,
  encodeTimeSpecToTimestamp,
  ExtData,
  ExtensionCodec,
} from "@msgpack/msgpack";
import {
  BLANK_RESOURCE_TYPE,
  ENVELOPE_NOT_OBJECT,
  invalidUnion,
  NIL_ENVELOPE,
  nestedUnionFromJson,
  TYPE_NOT_TEXT,
  unexpectedValue,
} from "../texts";
import { checkNesting } from "./nesting";
import {
  ClientCommand,
  GameEvent,
  MESSAGE_TYPES,
  MessageEnvelope,
  ServerEvent,
  type FieldDef,
  type FieldType,
  type RecordDef,
  type UnionDef,
} from "./schema";

export type JsonObject = Record<string, unknown>;

/** A timestamp as MessagePack carries it, to nanoseconds. */
class Timestamp {
  constructor(
    readonly sec: number,
    readonly nsec: number,
  ) {}
}

const extensionCodec = new ExtensionCodec();
extensionCodec.register({
  type: -1,
  encode: (value) => (value instanceof Timestamp ? encodeTimeSpecToTimestamp(value) : null),
  decode: (data) => {
    const { sec, nsec } = decodeTimestampToTimeSpec(data);
    return new Timestamp(sec, nsec);
  },
});

// UTC with the fraction to 100 ns, trailing zeros dropped: how the server's own JSON writes it.
function isoOf(t: Timestamp): string {
  const ticks = Math.floor(t.nsec / 100);
  const fraction = ticks === 0 ? "" : "." + String(ticks).padStart(7, "0").replace(/0+$/, "");
  return new Date(t.sec * 1000).toISOString().slice(0, 19) + fraction + "Z";
}

function timestampOf(text: string, where: string): Timestamp {
  const ms = Date.parse(text);
  if (Number.isNaN(ms)) throw new Error(unexpectedValue(where, "a date-time"));
  const sec = Math.floor(ms / 1000);
  return new Timestamp(sec, (ms - sec * 1000) * 1e6);
}

const isObject = (v: unknown): v is JsonObject =>
  v !== null &&
  typeof v === "object" &&
  !Array.isArray(v) &&
  !ArrayBuffer.isView(v) &&
  !(v instanceof ExtData) &&
  !(v instanceof Timestamp);

function int32(v: unknown, where: string): number {
  if (typeof v === "number" && Number.isInteger(v) && v >= -0x80000000 && v <= 0x7fffffff) return v;
  throw new Error(unexpectedValue(where, "a 32-bit integer"));
}

function defaultOf(type: FieldType, nullable: boolean): unknown {
  if (nullable) return null;
  if (type.kind === "int" || type.kind === "enum") return 0;
  if (type.kind === "bool") return false;
  return null;
}

const expected: Record<FieldType["kind"], string> = {
  int: "a 32-bit integer",
  bool: "a boolean",
  text: "a string",
  timestamp: "a timestamp",
  enum: "an enumeration value",
  record: "an array",
  union: "a union",
  list: "an array",
  map: "a map",
};

// ---- MessagePack to JSON form ----

/** nil gives null; the caller puts the member's default in its place. */
function fromPack(type: FieldType, raw: unknown, where: string): unknown {
  if (raw === null || raw === undefined) return null;
  switch (type.kind) {
    case "int":
    case "enum":
      return int32(raw, where);
    case "bool":
    case "text":
      if (typeof raw === (type.kind === "bool" ? "boolean" : "string")) return raw;
      break;
    case "timestamp":
      if (raw instanceof Timestamp) return isoOf(raw);
      break;
    case "record":
      if (Array.isArray(raw)) return recordFromPack(type.record, raw);
      break;
    case "union":
      return unionFromPack(type.union, raw, where);
    case "list":
      if (Array.isArray(raw)) return raw.map((v, i) => elementFromPack(type.of, v, `${where}[${i}]`));
      break;
    case "map":
      if (isObject(raw)) {
        const out: JsonObject = {};
        for (const [k, v] of Object.entries(raw)) out[k] = elementFromPack(type.of, v, `${where}[${k}]`);
        return out;
      }
      break;
  }
  throw new Error(unexpectedValue(where, expected[type.kind]));
}

function elementFromPack(type: FieldType, raw: unknown, where: string): unknown {
  return fromPack(type, raw, where) ?? defaultOf(type, false);
}

function checkField(f: FieldDef, value: unknown): void {
  if (f.nonBlank && (typeof value !== "string" || value.trim() === "")) throw new Error(BLANK_RESOURCE_TYPE);
}

function recordFromPack(def: RecordDef, raw: unknown[]): JsonObject {
  const out: JsonObject = {};
  for (const f of def.fields) {
    // Elements past the array's end leave their members at the defaults.
    const value = fromPack(f.type, f.key < raw.length ? raw[f.key] : null, `${def.name}.${f.name}`) ?? defaultOf(f.type, f.nullable);
    checkField(f, value);
    out[f.json] = value;
  }
  for (const f of def.fields) if (f.unsetAs && out[f.json] === null) out[f.json] = out[f.unsetAs];
  return out;
}

function unionFromPack(u: UnionDef, raw: unknown, where: string): JsonObject | null {
  if (!Array.isArray(raw) || raw.length !== 2) throw new Error(invalidUnion(u.fullName));
  const member = u.members.get(int32(raw[0], `${where} union key`));
  if (!member || raw[1] === null) return null;
  if (!Array.isArray(raw[1])) throw new Error(unexpectedValue(`${where} (${member.name})`, "an array"));
  return { $type: member.name, ...recordFromPack(member, raw[1]) };
}

/** The JSON form of a decoded envelope: the id and type always, the rest only when present. */
export function envelopeFromPack(root: unknown): JsonObject {
  if (root === null || root === undefined) throw new Error(NIL_ENVELOPE);
  if (!Array.isArray(root)) throw new Error(unexpectedValue(MessageEnvelope.name, "an array"));
  const e = recordFromPack(MessageEnvelope, root);
  const out: JsonObject = { messageId: e.messageId ?? 0, messageType: e.messageType ?? MESSAGE_TYPES.Unknown };
  for (const key of ["timeStamp", "serverEvent", "clientCommand", "gameEvent"]) if (e[key] !== null) out[key] = e[key];
  return out;
}

// ---- JSON form to MessagePack ----

function fromJson(type: FieldType, v: unknown, where: string): unknown {
  switch (type.kind) {
    case "int":
      return int32(v, where);
    case "bool":
    case "text":
      if (typeof v === (type.kind === "bool" ? "boolean" : "string")) return v;
      break;
    case "timestamp":
      if (typeof v === "string") return timestampOf(v, where);
      break;
    case "enum":
      if (typeof v === "number") return int32(v, where);
      if (typeof v === "string") {
        const name = Object.keys(type.names).find((n) => n.toLowerCase() === v.toLowerCase());
        if (name !== undefined) return type.names[name];
      }
      return 0;
    case "record":
      if (isObject(v)) return recordFromJson(type.record, v);
      break;
    case "union":
      throw new Error(nestedUnionFromJson(where));
    case "list":
      return Array.isArray(v) ? v.map((e, i) => (e === null ? defaultOf(type.of, false) : fromJson(type.of, e, `${where}[${i}]`))) : [];
    case "map":
      if (isObject(v)) {
        const out: JsonObject = Object.create(null);
        for (const [k, e] of Object.entries(v)) out[k] = e === null ? defaultOf(type.of, false) : fromJson(type.of, e, `${where}[${k}]`);
        return out;
      }
      break;
  }
  throw new Error(unexpectedValue(where, type.kind === "record" || type.kind === "map" ? "an object" : expected[type.kind]));
}

function recordFromJson(def: RecordDef, obj: JsonObject): unknown[] {
  const out: unknown[] = new Array(def.length).fill(null);
  for (const f of def.fields) {
    const v = Object.hasOwn(obj, f.json) ? obj[f.json] : null;
    out[f.key] = v === null || v === undefined ? defaultOf(f.type, f.nullable) : fromJson(f.type, v, `${def.name}.${f.name}`);
    if (out[f.key] !== null) checkField(f, out[f.key]);
  }
  for (const f of def.fields) {
    const stand = f.unsetAs && def.fields.find((g) => g.json === f.unsetAs);
    if (stand && out[f.key] === null) out[f.key] = out[stand.key];
  }
  return out;
}

function unionFromJson(u: UnionDef, obj: JsonObject): unknown[] | null {
  const type = obj.$type;
  if (type === undefined || type === null) return null;
  if (typeof type !== "string") throw new Error(TYPE_NOT_TEXT);
  const member = u.byName.get(type.toLowerCase());
  return member ? [member.key, recordFromJson(member.record, obj)] : null;
}

/** The envelope for the JSON form. The time is not read: an envelope sent from here has none. */
export function envelopeFromJson(json: unknown): unknown[] {
  if (!isObject(json)) throw new Error(ENVELOPE_NOT_OBJECT);
  const number = (key: string) => (typeof json[key] === "number" ? int32(json[key], key) : null);
  const unionAt = (key: string, u: UnionDef) => (isObject(json[key]) ? unionFromJson(u, json[key] as JsonObject) : null);
  return [
    number("messageId"),
    number("messageType"),
    null,
    unionAt("serverEvent", ServerEvent),
    unionAt("clientCommand", ClientCommand),
    unionAt("gameEvent", GameEvent),
  ];
}

// ---- The bridge's two functions ----

function messageChain(error: unknown): string {
  let text = error instanceof Error ? error.message : String(error);
  const seen = new Set<unknown>([error]);
  for (let cause = error instanceof Error ? error.cause : undefined; cause !== undefined && !seen.has(cause); ) {
    seen.add(cause);
    text += " -> " + (cause instanceof Error ? cause.message : String(cause));
    cause = cause instanceof Error ? cause.cause : undefined;
  }
  return text;
}

/** Never throws: a failure comes back as the JSON object with `error` and `stack`. */
export function deserializeEnvelope(bytes: ArrayLike<number> | ArrayBuffer): string {
  try {
    const data = bytes instanceof Uint8Array ? bytes : bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : Uint8Array.from(bytes);
    checkNesting(data);
    return JSON.stringify(envelopeFromPack(decode(data, { extensionCodec })));
  } catch (error) {
    return JSON.stringify({ error: messageChain(error), stack: (error instanceof Error && error.stack) || "" });
  }
}

export function serializeEnvelope(json: string): Uint8Array {
  return encode(envelopeFromJson(JSON.parse(json)), { extensionCodec });
}
