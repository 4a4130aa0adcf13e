import { describe, expect, it } from "vitest";

import { joinAddressList, splitAddressList } from "./addressList";

describe("address lists", () => {
  it.each<[string, string, string[]]>([
    ["three addresses, separated by ', ' then ';;'", "a@x.fr, b@x.fr;;c@x.fr", ["a@x.fr", "b@x.fr", "c@x.fr"]],
    ["an empty text", "", []],
    ["separators and blanks only", " ;, ; ", []],
    ["duplicates and malformed items kept in order", "b@x.fr; pas une adresse ;b@x.fr", ["b@x.fr", "pas une adresse", "b@x.fr"]],
  ])("split: %s", (_name, text, list) => {
    expect(splitAddressList(text)).toEqual(list);
  });

  it("joins with '; ', and a join splits back to the same list", () => {
    const list = splitAddressList("a@x.fr, b@x.fr;;c@x.fr");
    expect(joinAddressList(list)).toBe("a@x.fr; b@x.fr; c@x.fr");
    expect(splitAddressList(joinAddressList(list))).toEqual(list);
    expect(joinAddressList([])).toBe("");
  });
});
