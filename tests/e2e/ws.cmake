add_e2e_test(e2e_ws test_ws.py)
