// The helpers' one form of a date and time: local wall-clock time to the minute,
// "yyyy-MM-ddTHH:mm", in the time zone of the process (the TZ variable, else the system's).

/** A local date-time text such as "2025-03-14T09:30". */
export type LocalText = string;

const two = (n: number) => String(n).padStart(2, "0");

/**
 * The local date-time text of an instant, to the minute: seconds and fractions are dropped,
 * not rounded, as the helpers drop them. Throws a RangeError for an invalid Date or a year
 * outside 0 to 9999.
 */
export function toLocalText(date: Date): LocalText {
  const year = date.getFullYear();
  if (Number.isNaN(date.getTime()) || year < 0 || year > 9999) {
    throw new RangeError(`Not a date the helpers can take: ${String(date)}`);
  }
  return `${String(year).padStart(4, "0")}-${two(date.getMonth() + 1)}-${two(date.getDate())}` +
    `T${two(date.getHours())}:${two(date.getMinutes())}`;
}

const pattern = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})$/;

/**
 * The instant of a local date-time text, at second 0 of its minute. Throws a RangeError for
 * any other form (seconds, a zone suffix, spaces) and for fields out of range (month 13,
 * 31 April, hour 24). A time that a daylight-saving change skips comes out as the instant
 * JavaScript gives it (the wall clock moved forward by the gap).
 */
export function fromLocalText(text: LocalText): Date {
  const m = pattern.exec(text);
  if (m === null) throw new RangeError(`Not a date and time: ${text}`);
  const [year, month, day, hour, minute] = m.slice(1).map(Number) as [number, number, number, number, number];
  const date = new Date(2000, 0, 1, 0, 0, 0, 0);
  date.setFullYear(year, month - 1, day);
  date.setHours(hour, minute, 0, 0);
  if (month < 1 || month > 12 || hour > 23 || minute > 59 ||
      date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) {
    throw new RangeError(`Not a date and time: ${text}`);
  }
  return date;
}

/** A Date becomes its local text; a text is passed on unchanged for the helper to judge. */
export function asLocalText(value: Date | LocalText): LocalText {
  return value instanceof Date ? toLocalText(value) : value;
}
