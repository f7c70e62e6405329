# Sourced by the scripts: puts the Node.js that install-deps.sh fetched (when the machine's own
# does not fit the page's toolchain) first on PATH. Changes nothing where there is none.
quill_node_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/.tools/node"
if [ -x "$quill_node_dir/bin/node" ]; then
  case ":$PATH:" in
    *":$quill_node_dir/bin:"*) ;;
    *) export PATH="$quill_node_dir/bin:$PATH" ;;
  esac
fi
unset quill_node_dir
