export const boot = {};
