# The browser front end in headless Chromium against the real binary.
add_e2e_test(e2e_browser test_browser.py)
