// Imported first by the entry module so the capture sees every later console call.
import { installConsoleCapture } from "./capture";

installConsoleCapture();
