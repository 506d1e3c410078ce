// SPDX-License-Identifier: MIT
// Written amounts: an amount written in two rows and in one line, each with a copy button, and a
// pasted written amount read back into its value and unit.
"use strict";

const Amounts = (() => {
  let core = null;
  let written = null;

  function setWritten(result) {
    written = result;
    $("amount-rows-copy").disabled = !result;
    $("amount-line-copy").disabled = !result;
  }

  function writeAmount() {
    if (copyStatus) {
      copyStatus = null;
      showCopyStatus();
    }
    const result = core.writeAmount($("amount-input").value, $("amount-unit").value,
                                    $("amount-simplified").checked, $("amount-fullwidth-zero").checked);
    const drawn = $("amount-rows");
    if (!result.ok) {
      setWritten(null);
      drawn.replaceChildren();
      drawn.setAttribute("aria-label", text("twoLines"));
      $("amount-line").textContent = "";
      const unit = result.reason.startsWith("cannot be a unit");
      Messages.fail("amount", { core: result }, [unit ? "amount-unit" : "amount-input"]);
      return;
    }
    Messages.succeed("amount");
    setWritten(result);
    // Drawn as written: the rows of the two-line text, the place row under the first digit,
    // after the sign.
    const [digitsRow, placeRow] = result.rows.split("\n");
    const rows = [digitsRow];
    if (placeRow !== undefined) rows.push(placeRow);
    drawn.replaceChildren(...rows.map((row, i) => {
      const element = document.createElement("div");
      element.className = i === 0 ? "digits" : "place";
      element.textContent = row;
      if (i === 1 && /^[負负]/.test(digitsRow)) element.style.paddingInlineStart = "1em";
      return element;
    }));
    // Read out as its one-line form, which says the same.
    drawn.setAttribute("aria-label", result.line);
    $("amount-line").textContent = result.line;
  }

  function readAmount() {
    const result = core.readAmount($("read-input").value);
    if (!result.ok) {
      $("read-output").textContent = "";
      Messages.fail("read", { core: result });
      return;
    }
    Messages.succeed("read");
    $("read-output").textContent = result.text;
  }

  let copyStatus = null;

  function showCopyStatus() {
    $("copy-status").textContent = copyStatus ? text(copyStatus) : "";
  }

  // Copies @p value, falling back on a selection where the clipboard is refused (pages opened from
  // a file may be); the focus stays on the button either way.
  async function copy(button, value, doneKey) {
    let copied = false;
    try {
      await navigator.clipboard.writeText(value);
      copied = true;
    } catch (error) {
      const area = document.createElement("textarea");
      area.value = value;
      area.readOnly = true;
      area.className = "visually-hidden";
      document.body.appendChild(area);
      area.select();
      try {
        copied = document.execCommand("copy");
      } catch (refused) {
        copied = false;
      }
      area.remove();
      button.focus();
    }
    copyStatus = copied ? doneKey : "copyRefused";
    showCopyStatus();
  }

  return {
    start(loaded) {
      core = loaded;
    },
    write: writeAmount,
    read: readAmount,
    // Copies the amount written as @p form, "rows" or "line", from @p button, when one is written.
    copy(button, form) {
      if (written) copy(button, written[form], form === "rows" ? "copiedRows" : "copiedLine");
    },
    showStatus: showCopyStatus,
  };
})();
