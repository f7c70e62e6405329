import "./console/install";
import { createRoot } from "react-dom/client";
import "./styles/fonts";
import "./styles/index.css";
import { installFocusReturn } from "./presentation/focusReturn";
import { LauncherApp } from "./runtime/LauncherApp";

installFocusReturn();

const root = document.getElementById("root");
if (root) createRoot(root).render(<LauncherApp />);
