add_e2e_test(e2e_plans test_plans.py)
