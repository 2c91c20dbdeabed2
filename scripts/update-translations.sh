#!/usr/bin/env bash
# Refreshes the translation sources resources/i18n/*.ts from the texts in
# app/ and widgets/: new texts are added unfinished, texts no longer used are
# marked vanished. Then fill in what the new texts need in each language
# (the plural forms in both, British spellings in en_GB) and commit the .ts
# files; the build compiles them.
set -euo pipefail
cd "$(dirname "$0")/.."

lupdate=
for candidate in /usr/lib/qt5/bin/lupdate "/usr/lib/$(gcc -print-multiarch 2>/dev/null)/qt5/bin/lupdate" lupdate-qt5 lupdate; do
    if command -v "$candidate" >/dev/null 2>&1; then lupdate=$candidate; break; fi
done
if [ -z "$lupdate" ]; then
    echo "lupdate not found: install qttools5-dev-tools (scripts/install-deps.sh)" >&2
    exit 1
fi

"$lupdate" -silent -recursive -locations none -extensions cpp,h app widgets \
    -ts resources/i18n/tavo_en_GB.ts resources/i18n/tavo_en_US.ts

# A translated text whose source is gone is kept but no longer compiled: say
# so, since it usually means a text in the code was changed by accident.
for ts in resources/i18n/*.ts; do
    if grep -q 'type="vanished"' "$ts"; then
        echo "$ts: translations whose source text is no longer in the code:" >&2
        grep -B1 'type="vanished"' "$ts" | grep '<source>' | sed 's/^ */    /' >&2
    fi
done
