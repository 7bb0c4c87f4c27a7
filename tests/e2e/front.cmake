add_e2e_test(e2e_front test_front.py)
