# Sourced by the scripts: a Node brought into the project by scripts/ensure-node
# (.tools/node) comes before the system's.
PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node/bin:$PATH"
export PATH
