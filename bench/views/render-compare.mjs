// SVG against canvas for the two map views, measured in the real window (WebKitGTK under Xvfb, software
// rendering): the same 151 treemap cells and 1,107 sunburst sectors drawn both ways into an overlay of the
// running app, full redraws at changing sizes (a window resize) and a one-item hover change.
//
//   bench/views/run render-compare.mjs
//
// Per case: median script time of the redraw, and of the redraw plus the style and layout it forces. Under
// Xvfb this web view runs animation frames only every few seconds, so painting cannot be timed from the page;
// canvas drawing is synchronous and fully inside its figures, SVG painting comes on top of its figures.
import { startApp } from "../../e2e/lib/app.mjs";

const ROUNDS = Number(process.env.ROUNDS ?? 30);

const app = await startApp({ env: { LANGUAGE: "C" } });
try {
  await app.browser.setTimeout({ script: 600000 });
  const out = await app.browser.executeAsync(
    (rounds, done) => {
      const dpr = window.devicePixelRatio || 1;
      const W0 = 1000;
      const H0 = 620;
      const median = (xs) => {
        const s = [...xs].sort((a, b) => a - b);
        return s[Math.floor(s.length / 2)];
      };
      const settle = () => {
        host.getBoundingClientRect();
        const svg = host.querySelector("svg");
        if (svg) svg.getBBox();
        void document.body.offsetHeight;
        return performance.now();
      };

      // 151 cells from a slice layout of 500-ish skewed sizes; the geometry shape does not matter for cost.
      function cells(w, h) {
        const sizes = Array.from({ length: 151 }, (_, i) => 1 / (i + 1));
        const total = sizes.reduce((a, b) => a + b, 0);
        const out = [];
        let x = 0;
        let y = 0;
        let fw = w;
        let fh = h;
        sizes.forEach((s, i) => {
          const rest = sizes.slice(i).reduce((a, b) => a + b, 0);
          const f = s / rest;
          if (fw >= fh) {
            out.push([x, y, fw * f, fh]);
            x += fw * f;
            fw -= fw * f;
          } else {
            out.push([x, y, fw, fh * f]);
            y += fh * f;
            fh -= fh * f;
          }
        });
        return out.map((c, i) => ({ c, name: `file-${i}-with-a-longish-name.mkv`, size: `${(total * 1000 / (i + 1)).toFixed(1)} MB` }));
      }
      function sectors() {
        const out = [];
        let a = 0;
        for (let i = 0; i < 41; i++) {
          const span = 360 / 41;
          out.push({ r: 1, a0: a, a1: a + span });
          for (let j = 0; j < 26; j++) out.push({ r: 2, a0: a + (span * j) / 26, a1: a + (span * (j + 1)) / 26 });
          a += span;
        }
        return out;
      }
      const rad = Math.PI / 180;
      function arc(cx, cy, r0, r1, s, e) {
        const p = (r, d) => `${cx + r * Math.sin(d * rad)} ${cy - r * Math.cos(d * rad)}`;
        const large = e - s > 180 ? 1 : 0;
        return `M${p(r1, s)}A${r1} ${r1} 0 ${large} 1 ${p(r1, e)}L${p(r0, e)}A${r0} ${r0} 0 ${large} 0 ${p(r0, s)}Z`;
      }

      const host = document.createElement("div");
      host.style.cssText = `position:fixed;left:0;top:0;width:${W0}px;height:${H0}px;z-index:99999;background:#07070c;`;
      document.body.appendChild(host);
      const style = document.createElement("style");
      style.textContent =
        ".bc g{transition:none}.bc .hov{filter:brightness(1.25) drop-shadow(0 0 8px #6366f140)}" +
        ".bc text{font:600 12px 'Plus Jakarta Sans',sans-serif;fill:#f8fafc}.bc .s{font:10.4px 'Space Grotesk',monospace;fill:#94a3b8}";
      document.head.appendChild(style);

      function svgTreemap(w, h) {
        const NS = "http://www.w3.org/2000/svg";
        const svg = document.createElementNS(NS, "svg");
        svg.setAttribute("class", "bc");
        svg.setAttribute("width", w);
        svg.setAttribute("height", h);
        for (const { c, name, size } of cells(w, h)) {
          const g = document.createElementNS(NS, "g");
          const r = document.createElementNS(NS, "rect");
          r.setAttribute("x", c[0] + 1);
          r.setAttribute("y", c[1] + 1);
          r.setAttribute("width", Math.max(4, c[2] - 2));
          r.setAttribute("height", Math.max(4, c[3] - 2));
          r.setAttribute("rx", 6);
          r.setAttribute("fill", "#6366f159");
          r.setAttribute("stroke", "#6366f18c");
          g.appendChild(r);
          if (c[2] > 52 && c[3] > 30) {
            const t = document.createElementNS(NS, "text");
            t.setAttribute("x", c[0] + 9);
            t.setAttribute("y", c[1] + c[3] - 22);
            t.textContent = name.slice(0, Math.floor((c[2] - 18) / 7));
            g.appendChild(t);
            const t2 = document.createElementNS(NS, "text");
            t2.setAttribute("class", "s");
            t2.setAttribute("x", c[0] + 9);
            t2.setAttribute("y", c[1] + c[3] - 8);
            t2.textContent = size;
            g.appendChild(t2);
          }
          svg.appendChild(g);
        }
        host.replaceChildren(svg);
        return svg;
      }
      function svgSunburst(w, h) {
        const NS = "http://www.w3.org/2000/svg";
        const svg = document.createElementNS(NS, "svg");
        svg.setAttribute("class", "bc");
        svg.setAttribute("width", w);
        svg.setAttribute("height", h);
        const side = Math.min(w, h);
        const R = side / 2 - 20;
        for (const s of sectors()) {
          const p = document.createElementNS(NS, "path");
          const [r0, r1] = s.r === 1 ? [0.35 * R, 0.68 * R] : [0.68 * R, R];
          p.setAttribute("d", arc(side / 2, side / 2, r0, r1, s.a0, s.a1));
          p.setAttribute("fill", "#6366f159");
          p.setAttribute("stroke", "#6366f18c");
          svg.appendChild(p);
        }
        host.replaceChildren(svg);
        return svg;
      }
      function canvasOf(w, h) {
        let cv = host.firstChild;
        if (!(cv instanceof HTMLCanvasElement)) {
          cv = document.createElement("canvas");
          host.replaceChildren(cv);
        }
        cv.style.width = `${w}px`;
        cv.style.height = `${h}px`;
        cv.width = Math.round(w * dpr);
        cv.height = Math.round(h * dpr);
        const ctx = cv.getContext("2d");
        ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
        return ctx;
      }
      function canvasTreemap(w, h, hovered = -1) {
        const ctx = canvasOf(w, h);
        ctx.clearRect(0, 0, w, h);
        cells(w, h).forEach(({ c, name, size }, i) => {
          ctx.beginPath();
          ctx.roundRect(c[0] + 1.5, c[1] + 1.5, Math.max(4, c[2] - 2) - 1, Math.max(4, c[3] - 2) - 1, 6);
          ctx.fillStyle = i === hovered ? "#8b8df6a0" : "#6366f159";
          ctx.fill();
          ctx.strokeStyle = "#6366f18c";
          ctx.stroke();
          if (c[2] > 52 && c[3] > 30) {
            ctx.font = "600 12px 'Plus Jakarta Sans', sans-serif";
            ctx.fillStyle = "#f8fafc";
            let label = name;
            while (label && ctx.measureText(label + "…").width > c[2] - 18) label = label.slice(0, -1);
            ctx.fillText(label + "…", c[0] + 9, c[1] + c[3] - 22);
            ctx.font = "10.4px 'Space Grotesk', monospace";
            ctx.fillStyle = "#94a3b8";
            ctx.fillText(size, c[0] + 9, c[1] + c[3] - 8);
          }
        });
      }
      function canvasSunburst(w, h, hovered = -1) {
        const ctx = canvasOf(w, h);
        ctx.clearRect(0, 0, w, h);
        const side = Math.min(w, h);
        const R = side / 2 - 20;
        sectors().forEach((s, i) => {
          const [r0, r1] = s.r === 1 ? [0.35 * R, 0.68 * R] : [0.68 * R, R];
          const p = new Path2D(arc(side / 2, side / 2, r0, r1, s.a0, s.a1));
          ctx.fillStyle = i === hovered ? "#8b8df6a0" : "#6366f159";
          ctx.fill(p);
          ctx.strokeStyle = "#6366f18c";
          ctx.stroke(p);
        });
      }

      async function measure(name, draw, hover) {
        const script = [];
        const paint = [];
        const hoverScript = [];
        const hoverPaint = [];
        for (let i = 0; i < rounds; i++) {
          const w = W0 - (i % 10) * 20;
          const h = H0 - (i % 10) * 12;
          const t0 = performance.now();
          const el = draw(w, h);
          const t1 = performance.now();
          const t2 = settle();
          script.push(t1 - t0);
          paint.push(t2 - t0);
          const h0 = performance.now();
          hover(el, w, h, i);
          const h1 = performance.now();
          const h2 = settle();
          await new Promise((r) => setTimeout(r, 0));
          hoverScript.push(h1 - h0);
          hoverPaint.push(h2 - h0);
        }
        return { name, script: median(script), toPainted: median(paint), hoverScript: median(hoverScript), hoverToPainted: median(hoverPaint) };
      }

      (async () => {
        await document.fonts.ready;
        const results = [];
        results.push(
          await measure("treemap SVG", svgTreemap, (svg, _w, _h, i) => {
            svg.querySelector(".hov")?.classList.remove("hov");
            svg.children[(i * 7) % 151].classList.add("hov");
          }),
        );
        results.push(await measure("treemap canvas", canvasTreemap, (_el, w, h, i) => canvasTreemap(w, h, (i * 7) % 151)));
        results.push(
          await measure("sunburst SVG", svgSunburst, (svg, _w, _h, i) => {
            svg.querySelector(".hov")?.classList.remove("hov");
            svg.children[(i * 7) % 1107].classList.add("hov");
          }),
        );
        results.push(await measure("sunburst canvas", canvasSunburst, (_el, w, h, i) => canvasSunburst(w, h, (i * 7) % 1107)));
        host.remove();
        style.remove();
        done({ dpr, results });
      })();
    },
    ROUNDS,
  );
  console.log(`devicePixelRatio ${out.dpr}, ${ROUNDS} rounds, medians in ms`);
  console.log(`${"case".padEnd(18)} ${"redraw script".padStart(14)} ${"+ layout".padStart(11)} ${"hover script".padStart(13)} ${"hover + style".padStart(14)}`);
  const f = (v) => (v === undefined ? "" : v.toFixed(2));
  for (const r of out.results) {
    console.log(`${r.name.padEnd(18)} ${f(r.script).padStart(14)} ${f(r.toPainted).padStart(11)} ${f(r.hoverScript).padStart(13)} ${f(r.hoverToPainted).padStart(14)}`);
  }
} finally {
  await app.close();
}
