// Texts of the game library.
export const LIBRARY = "Library";
export const gameCount = (n: number) => (n === 1 ? `${n} game` : `${n} games`);
