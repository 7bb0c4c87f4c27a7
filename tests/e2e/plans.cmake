add_e2e_test(e2e_plans test_plans.py)
add_e2e_test(e2e_plan_disks test_plan_disks.py)
