// Both windows load one client-rendered shell served from the program itself; the client router
// picks the page by path.
export const prerender = false;
export const ssr = false;
