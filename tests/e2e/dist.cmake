# The browser front end in Debian's Chromium, driven by Playwright from node's
# test runner; the npm packages come from scripts/install-deps.sh.
add_test(NAME e2e_browser COMMAND ${E2E_RUNNER} node --test ${E2E_DIR}/browser.test.mjs)
set_tests_properties(e2e_browser PROPERTIES ENVIRONMENT "${E2E_ENVIRONMENT}" TIMEOUT 600)
