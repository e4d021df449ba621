// PAPPL's web interface of tavlen-ipp in a real browser: Debian's Chromium,
// headless, driven by playwright-core. As a person would: add a printer
// from the system page (a "Network Printer" at 127.0.0.1, the virtual
// printer on port 9100 of the test's own network namespace), set its print
// darkness to 80 % on its "Printing Defaults" page, and print its test page.
// The Python side checks what reached the virtual printer.
//
//   node web_page.mjs BASE_URL NODE_MODULES
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const [base, modules] = process.argv.slice(2);
const { chromium } = await import(pathToFileURL(join(modules, "playwright-core", "index.mjs")).href);

function check(what, ok) {
  if (!ok) throw new Error(what);
}

const browser = await chromium.launch({
  executablePath: "/usr/bin/chromium",
  // Chromium's sandbox does not start as root.
  args: process.getuid() === 0 ? ["--no-sandbox"] : [],
});
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(30000);

  await page.goto(base + "/");
  await Promise.all([page.waitForURL("**/addprinter"), page.click("a:has-text('Add Printer')")]);
  await page.fill("input[name=printer_name]", "web");
  await page.selectOption("select[name=device_uri]", "socket");
  await page.fill("input[name=hostname]", "127.0.0.1");
  await page.selectOption("select[name=driver_name]", "tavlen_203dpi");
  await Promise.all([page.waitForURL("**/web"), page.click("input[type=submit][value='Add Printer']")]);
  check("the printer's page names its driver", (await page.content()).includes("TAVLEN label printer 203 dpi"));

  await Promise.all([page.waitForURL("**/web/printing"), page.click("a:has-text('Printing Defaults')")]);
  await page.selectOption("select[name=print-darkness]", "80");
  await Promise.all([page.waitForLoadState("load"), page.click("input[type=submit][value='Save Changes']")]);
  await page.goto(base + "/web/printing");
  const darkness = await page.$eval("select[name=print-darkness]", (e) => e.value);
  check("the darkness is kept (got " + darkness + ")", darkness === "80");

  await page.goto(base + "/web");
  await Promise.all([page.waitForLoadState("load"), page.click("input[type=submit][value='Print Test Page']")]);
  console.log("test page sent from " + page.url());
} finally {
  await browser.close();
}
