#!/usr/bin/env bash
# Checks the Prometheus examples with promtool: the scrape configuration (which loads the alert
# rules), the rules themselves, and the rules' behaviour on sample series (alerts_test.yml).
#
#   prometheus_test.sh SOURCE_DIR
#
# Without promtool the test is skipped (exit status 77), except under CI (environment variable
# CI set), where that is a failure.
set -euo pipefail
source="$1"

if ! command -v promtool >/dev/null 2>&1; then
  [ -z "${CI:-}" ] || { echo "FAIL: promtool is missing (Debian's prometheus package)" >&2; exit 1; }
  echo "SKIP: promtool is missing (scripts/install-deps.sh installs Debian's prometheus)"
  exit 77
fi
promtool check config "$source/deploy/prometheus/scrape.yml"
promtool check rules "$source/deploy/prometheus/alerts.yml"
promtool test rules "$source/tests/deploy/alerts_test.yml"
