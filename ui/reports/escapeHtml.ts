// Text made safe to place in HTML markup, as element content or in a quoted attribute.

/** & < > " ' become &amp; &lt; &gt; &quot; &#039;. */
export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&#039;");
}
