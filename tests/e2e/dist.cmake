# The browser front end in Debian's Chromium, driven by Playwright from node's
# test runner; the npm packages come from scripts/install-deps.sh.
add_e2e_command(e2e_browser COMMAND node --test ${E2E_DIR}/browser.test.mjs)
